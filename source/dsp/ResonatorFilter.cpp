#include "ResonatorFilter.h"
