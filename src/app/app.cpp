// Batch conversion, the command line and the main window.
