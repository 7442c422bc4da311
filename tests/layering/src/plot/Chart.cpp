#include <QPainter>
#include <QWidget>

#include "analysis/RunContext.h"
