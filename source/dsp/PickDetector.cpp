#include "PickDetector.h"
