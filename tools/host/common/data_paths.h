// Where the tool finds the project's data folder (sensor model, CIE tables, the bundled
// example): the --data-dir option, else the SPECLIGHT_DATA_DIR environment variable, else
// for the speclight program, the folder installed beside it (<bin>/../share/speclight/data,
// found from the running program so that a moved prefix still works), else the data/
// folder of the source tree the tool was built from.
#ifndef SPECLIGHT_HOST_DATA_PATHS_H
#define SPECLIGHT_HOST_DATA_PATHS_H

#include <string>

namespace speclight::host {

// Set by the --data-dir option of the program; an empty text restores the default.
void set_data_dir(const std::string& dir);
// Whether the data folder installed beside the running program counts. The speclight
// program turns it on; a library user (the Python package, inside the interpreter, whose
// prefix may hold another install) keeps it off and names its own folder.
void look_for_data_beside_program(bool look);
std::string data_dir();

// data_dir() + "/" + relative. Throws ToolError when that file cannot be read, naming
// where the data folder was looked for and how to name another.
std::string data_file(const std::string& relative);

// The sensor model that simulate and the generators use unless told otherwise.
std::string default_sensor_model_path();

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_DATA_PATHS_H
