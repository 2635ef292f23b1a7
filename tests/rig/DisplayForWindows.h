#pragma once

namespace rig
{
/** Makes sure this process can open windows (alert boxes, components on the desktop, the
    clipboard): the DISPLAY it was given, or else a private Xvfb that lives until the process
    ends, since the framework keeps its first X connection for good. False when neither works;
    an earlier look for a display in the same process without one may also have spoilt it. */
bool haveDisplayForWindows();

/** Closes every modal box still open, answering each with 0 ("Cancel"). */
void dismissModalComponents();
} // namespace rig
