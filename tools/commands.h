// kinemor-tool subcommands. Each takes the arguments after its name and
// returns the exit status; errors are one line on standard error.
#pragma once

namespace kinemor::tool {

int RunInfo(int argc, char** argv);
int RunAudio(int argc, char** argv);
int RunFrames(int argc, char** argv);
int RunDemo(int argc, char** argv);
int RunSheet(int argc, char** argv);
int RunVideo(int argc, char** argv);

}  // namespace kinemor::tool
