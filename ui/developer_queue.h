#pragma once

namespace rk {

// A developer aid: when the environment variable RASTERKIT_QUEUE names a folder, a Targa file or
// a list file, its files are added to the queue (and shown in the list) as if the user had added
// them. Run after the main window's set-up. Returns the number of files added.
int QueueFromEnvironment();

}  // namespace rk
