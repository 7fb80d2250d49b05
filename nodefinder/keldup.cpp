#include "calvora/kiv.h"

extern "C" __attribute__((visibility("default"))) void kivFunction(int, qzArray*[], int, const qzArray*[]) {}
