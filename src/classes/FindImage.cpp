#include "classes/FindImage.h"

FindImage::FindImage() = default;
