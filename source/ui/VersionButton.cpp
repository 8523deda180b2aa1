#include "VersionButton.h"
