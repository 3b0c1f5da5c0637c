// The pictures the input controls load by resource name ("GRIDDOWN", "GRIDDOT",
// "DROPDOWNBTNMAP", "DATEEDIT", "TREEROOT", "TREENODE", "EDITBTNMAP"), drawn
// by the project at their stated sizes. The bottom-left pixel of each is its
// transparent colour.
#pragma once

// Registers the pictures once per process (GUI thread).
void EnsureControlPictures();
