// What the generators share: the counts of a light list's lights through the sensor model.
#ifndef SPECLIGHT_HOST_GENERATED_COUNTS_H
#define SPECLIGHT_HOST_GENERATED_COUNTS_H

#include <string>

#include "io/count_columns.h"
#include "io/light_list.h"

namespace speclight::host {

// The light's counts at its gain code (or the automatic one), without noise unless `noise`
// is given. When a channel saturates: ToolError if `saturation_is_fault`, else a warning
// on stderr that names `command`.
CountReading counts_of_light(const SensorModel& model, const Light& light, int atime, int astep,
                             ShotNoise* noise, bool saturation_is_fault,
                             const std::string& command);

// The last component of a path, for notes in generated files that should not depend on
// where the tool ran.
std::string file_name_of(const std::string& path);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_GENERATED_COUNTS_H
