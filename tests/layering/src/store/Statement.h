#pragma once

#include "analysis/RunContext.h"
