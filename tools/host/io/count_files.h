// Transitional: the readers that were here have a header each now (count_columns.h,
// training_set.h, samples_file.h, light_list.h). Include those; this header goes once
// nothing includes it.
#ifndef SPECLIGHT_HOST_COUNT_FILES_H
#define SPECLIGHT_HOST_COUNT_FILES_H

#include "io/count_columns.h"
#include "io/light_list.h"
#include "io/samples_file.h"
#include "io/training_set.h"

#endif  // SPECLIGHT_HOST_COUNT_FILES_H
