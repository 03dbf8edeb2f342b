// Image-file operations of the imaging library that the window layer calls.
#pragma once
#include "imaging/ImageFile.h"
#include "imaging/Png.h"
