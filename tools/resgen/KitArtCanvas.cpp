#include "KitArt.h"

void KitArt::appendCanvasArt(std::vector<ResourceJob>& jobs) {}
