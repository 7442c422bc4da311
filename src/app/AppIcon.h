#pragma once

#include <QIcon>

namespace tallyfold::app {

// The windows' icon: a curve rising over the diagonal with the partial area
// above the floor shaded, drawn at each size so it stays sharp.
QIcon AppIcon();

}  // namespace tallyfold::app
