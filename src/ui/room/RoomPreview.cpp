#include "ui/room/RoomPreview.h"

namespace qv::room::ui
{
RoomPreview buildRoomPreview (const RoomParams& params)
{
    RoomPreview p;
    p.params = params;
    p.naturalDecay = naturalDecayOf (params);
    p.valid = true;
    return p;
}
} // namespace qv::room::ui
