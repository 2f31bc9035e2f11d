#pragma once
// The service table's "Gui" row without the GUI service: it publishes a record with no GUI behind it and
// idles, so a test that runs the toolkit on its own display in the booted image has it to itself. It links
// with the image variant vantrel_image_gui_idle, which takes the service's entry from here.
