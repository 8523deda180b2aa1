#include "LogoMark.h"
