#pragma once

// Screen search and synthetic input, shared by every module window of one canvas.
class FindImage
{
public:
    FindImage();
};
