// A header of the http layer.
