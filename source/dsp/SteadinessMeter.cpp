#include "SteadinessMeter.h"
