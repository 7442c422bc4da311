#pragma once

#include "common/Error.h"
#include "store/Statement.h"
