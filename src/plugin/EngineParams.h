#pragma once

// The block-settings record lives below the design solver and the engine.
#include "settings/EngineParams.h"
