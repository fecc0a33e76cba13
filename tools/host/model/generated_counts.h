// What the generators share: the counts of a light list's lights through the sensor model.
#ifndef SPECLIGHT_HOST_GENERATED_COUNTS_H
#define SPECLIGHT_HOST_GENERATED_COUNTS_H

#include <string>

#include "io/count_columns.h"
#include "model/light_list.h"
#include "model/sensor_model.h"

namespace speclight::host {

// The light's counts at its gain code (or the automatic one), without noise unless `noise`
// is given. When a channel saturates: ToolError if `saturation_is_fault`, else the warning
// text (the light, its first saturated channel and the gain code) in `warning`, when
// given, for the caller to print; `warning` is empty when no channel saturates.
CountReading counts_of_light(const SensorModel& model, const Light& light, int atime, int astep,
                             ShotNoise* noise, bool saturation_is_fault,
                             std::string* warning = nullptr);

// "F8, Clear at full scale (65535 counts): the light is too bright for gain code 9", the
// channels of `reading` at its exposure's full scale named in `order`; "" when none is.
std::string full_scale_warning(const CountReading& reading, const ChannelOrder& order);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_GENERATED_COUNTS_H
