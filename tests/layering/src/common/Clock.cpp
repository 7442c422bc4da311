#include <QDateTime>

#include "common/Error.h"
