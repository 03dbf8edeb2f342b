// Viewer pages: a document that is not a page (a picture, a movie, a text
// file, a font) shown on its own in a page the program generates, in a page
// layer or in an editor window of its own.
#pragma once
#include "core/Geometry.h"

class DCMT;
class PAGE;

// Flags of PAGE_LAYER::LaunchGalleryPage: the document itself is shown (no
// copy); the viewer opens in an editor window.
enum : unsigned { GalleryShowItself = 0x2000000, GalleryInEditor = 0x20000000 };

// Where an editor window of a viewer opens.
enum : int { GalleryEditorX = 100, GalleryEditorY = 100 };

// Which document a viewer page shows, while it moves into its window; null
// when the page shows none.
void NameGalleryDocument(PAGE* viewer, DCMT* shown);
DCMT* LayGalleryDocument(PAGE* viewer);
void ForgetGalleryDocument(PAGE* viewer);
