#pragma once

#include <functional>

// Runs a per-row software rendering on a few worker threads besides the calling one: the rows are
// split into bands, each band handed to whichever thread is free, and the call returns when every
// band is done. The work must write only its own rows and read nothing another band writes, so the
// result is the same as one pass over all rows. A call made while another runs (or too few rows)
// runs on the calling thread alone. [message, during paint]
namespace qv::room::ui
{
void forEachRowBand (int begin, int end, const std::function<void (int bandBegin, int bandEnd)>& work);
} // namespace qv::room::ui
