// A header of the interface layer.
