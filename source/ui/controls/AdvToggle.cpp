#include "AdvToggle.h"
