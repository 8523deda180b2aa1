#include "OutputStage.h"

// OutputStage is stateless and defined inline so the processor's per-sample
// loop can inline it; this unit keeps the header compiled on its own.
