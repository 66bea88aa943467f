// The wizard's picture and window icon, drawn at run time: a letter with a pager beside it.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace setup {

// The Welcome page's picture, size × size logical pixels, for a screen with the given pixel ratio.
QPixmap welcomePicture(int size, qreal devicePixelRatio = 1.0);

// The icon of every page window.
QIcon windowIcon();

} // namespace setup
