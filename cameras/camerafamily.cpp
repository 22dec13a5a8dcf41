/*
 * Lists the probed camera families in probe order and maps a kind to its row, with the no-camera
 * row checked before the list.
 */
#include "camerafamily.h"

#include "cameraglobals.h"
#include "family_rows.h"

const std::vector<const CameraFamily*>& cameraFamilies()
{
    // The function-local static is built once, on first call, and C++11 makes that initialisation
    // thread-safe.
    static const std::vector<const CameraFamily*> families{
        &kGalaxyFamily,
        &kUEyeFamily,
        &kMindVisionFamily,
        &kDvpFamily,
        &kUvcFamily,
        &kHikvisionFamily,
    };
    return families;
}

const CameraFamily* cameraFamily(int kind)
{
    if (kind == kNoCameraFamily.kind)
        return &kNoCameraFamily;
    for (const CameraFamily* f : cameraFamilies())
        if (f->kind == kind)
            return f;
    return nullptr;
}

// Stores the probed image size in the shared globals gImageW and gImageH.
void setProbedSize(int width, int height)
{
    gImageW = width;
    gImageH = height;
}
