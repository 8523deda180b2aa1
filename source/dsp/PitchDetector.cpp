#include "PitchDetector.h"
