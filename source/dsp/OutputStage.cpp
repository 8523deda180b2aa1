#include "OutputStage.h"
