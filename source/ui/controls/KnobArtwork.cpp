#include "KnobArtwork.h"
