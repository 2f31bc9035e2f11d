// The image's identity for the board: the address the loader uses to find the image's segments.
extern "C" const char vantrel_image_marker[] = "vantrel-image";
