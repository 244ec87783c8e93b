#include "store/LabelStore.h"
