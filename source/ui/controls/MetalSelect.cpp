#include "MetalSelect.h"
