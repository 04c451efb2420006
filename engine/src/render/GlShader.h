#pragma once

#include <epoxy/gl.h>

#include <string>

namespace eng::render {

/// Compiles and links a program from vertex and fragment sources; 0 with the log in `why` on failure.
GLuint buildProgram(const char* vertexSource, const char* fragmentSource, std::string& why);

}  // namespace eng::render
