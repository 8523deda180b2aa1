#include "MetalKnob.h"
