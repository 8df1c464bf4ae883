// The image view, thumbnail grid and picture dialogs over Qt Widgets.
