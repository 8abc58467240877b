# The pixels of a BMP file from grDevices::bmp() (8 bits with a palette, or
# 24 or 32 bits) as a 3 x (width * height) matrix of red, green and blue.
# Also read by bench/bands.R.
read_bmp <- function(file) {
  raw <- readBin(file, "raw", file.size(file))
  int <- function(at, size) readBin(raw[at + seq_len(size)], "integer", size = size, endian = "little")
  offset <- int(10, 4); width <- int(18, 4); height <- abs(int(22, 4)); bits <- int(28, 2)
  row_bytes <- ceiling(width * bits / 32) * 4
  px <- matrix(as.integer(raw[offset + seq_len(row_bytes * height)]), nrow = row_bytes)
  if (bits == 8) {
    palette <- matrix(as.integer(raw[54 + seq_len(offset - 54)]), nrow = 4)
    return(palette[3:1, px[seq_len(width), ] + 1L])
  }
  v <- px[seq_len(width * bits / 8), ]
  dim(v) <- c(bits / 8, width * height)
  v[3:1, ]
}
