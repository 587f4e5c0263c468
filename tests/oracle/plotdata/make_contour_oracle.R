# Reference values for the contour plot of a user function: the 26 class limits and the class
# code of every cell, by the rule written out below on the same grids as the tests
# (x^2 + y^2 on an 11 x 11 grid whose steps are exact in binary, so that its many ties fall
# as they do in the engine; a * exp(b) on a 25 x 25 grid).
# Run from the repository root: Rscript tests/oracle/plotdata/make_contour_oracle.R
out <- "tests/oracle/plotdata/contour_reference.txt"
num <- function(x) paste(format(x, digits = 17), collapse = " ")
lines <- sprintf("# made by tests/oracle/plotdata/make_contour_oracle.R with %s", R.version.string)
put <- function(key, x) lines <<- c(lines, paste(key, num(x)))

# The limits: 5 percent of its size below the smallest value and above the largest; between
# them the (k s)-th smallest values, s = floor(n^2 / 24), k = 1..24.
class_limits <- function(v) {
  s <- sort(v)
  m <- length(s)
  step <- m %/% 24
  c(s[1] - 0.05 * abs(s[1]), s[(1:24) * step], s[m] + 0.05 * abs(s[m]))
}
# The code of a value: 26 - H for the last class H (1..25) whose limits enclose it.
class_code <- function(L, v) {
  code <- 0
  for (h in 1:25) if (L[h] <= v && v <= L[h + 1]) code <- 26 - h
  code
}

grid_case <- function(key, f, lo1, hi1, lo2, hi2, n) {
  x <- lo1 + (0:(n - 1)) * ((hi1 - lo1) / (n - 1))
  y <- lo2 + (0:(n - 1)) * ((hi2 - lo2) / (n - 1))
  # Cells with the first parameter outer, the second inner.
  cells <- as.vector(t(outer(x, y, f)))
  L <- class_limits(cells)
  put(paste0(key, ".limits"), L)
  put(paste0(key, ".codes"), vapply(cells, function(v) class_code(L, v), numeric(1)))
  put(paste0(key, ".x"), rep(x, each = n))
  put(paste0(key, ".y"), rep(y, times = n))
}
grid_case("squares", function(a, b) a^2 + b^2, -5, 5, -2.5, 2.5, 11)
grid_case("aexpb", function(a, b) a * exp(b), 0, 2, -1, 1, 25)
writeLines(lines, out)
