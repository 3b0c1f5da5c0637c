// The pictures the data-entry grid loads by resource name, drawn by the
// project: "GRIDPOPUPMENU", the strip of the title menu's images (48 x 15,
// three 16-pixel-wide images on magenta, the transparent colour).
#pragma once

// Registers the pictures once per process (GUI thread).
void EnsureGridPictures();
