# Reference values for HISTOGRAM: the bin boundaries of each bin rule coded in R on R's own
# data sets (faithful, precip, mtcars), the counts of R's hist() over those boundaries
# (intervals closed on the left, the last one closed at both ends; exact comparisons), the values below and
# above them, table() of whole-number data, boxplot.stats() for the box statistics and
# dnorm() for the normal curve.
# Run from the repository root: Rscript tests/oracle/plotdata/make_histogram_oracle.R
out_dir <- "tests/oracle/plotdata"
write.csv(data.frame(erupt = faithful$eruptions, waiting = faithful$waiting),
          file.path(out_dir, "histogram_faithful.csv"), row.names = FALSE)
write.csv(data.frame(precip = unname(precip)), file.path(out_dir, "histogram_precip.csv"),
          row.names = FALSE)
write.csv(mtcars[, c("mpg", "carb", "gear")], file.path(out_dir, "histogram_mtcars.csv"),
          row.names = FALSE)

num <- function(x) paste(format(x, digits = 17), collapse = " ")
lines <- sprintf("# made by tests/oracle/plotdata/make_histogram_oracle.R with %s",
                 R.version.string)
put <- function(key, x) lines <<- c(lines, paste(key, num(x)))

# Equal bins from lo: lo + k w, k = 0..nb.
equal <- function(lo, w, nb) lo + (0:nb) * w

# Counts over the boundaries b; drop: empty top bins are dropped (the rules chosen by
# neither ;Int nor ;Limits).
count_case <- function(key, x, b, drop) {
  inside <- x[x >= b[1] & x <= b[length(b)]]
  # hist() moves its breaks by 1e-7 of a bin width, which counts a value that lies a rounding
  # error below a boundary in the bin above; findInterval compares exactly. Both agree
  # everywhere else.
  counts <- tabulate(findInterval(inside, b, rightmost.closed = TRUE), nbins = length(b) - 1)
  fuzzy <- hist(inside, breaks = b, right = FALSE, include.lowest = TRUE, plot = FALSE)$counts
  if (any(fuzzy != counts)) message(key, ": hist() differs by its fuzz at ", sum(fuzzy != counts), " bins")
  if (drop) {
    nb <- max(which(counts > 0))
    counts <- counts[1:nb]
    b <- b[1:(nb + 1)]
  }
  put(paste0(key, ".b"), b)
  put(paste0(key, ".counts"), counts)
  put(paste0(key, ".low"), sum(x < b[1]))
  put(paste0(key, ".high"), sum(x > b[length(b)]))
}

# Bins that span the data end at its maximum.
spanning <- function(x, nb) {
  b <- equal(min(x), (max(x) - min(x)) / nb, nb)
  b[nb + 1] <- max(x)
  b
}

e <- faithful$eruptions
p <- unname(precip)
count_case("eruptions.default", e, spanning(e, 40), TRUE)
count_case("eruptions.int12", e, spanning(e, 12), FALSE)
count_case("eruptions.limits", e, equal(2, (5 - 2) / 40, 40), FALSE)
count_case("eruptions.limits_int8", e, equal(2, (5 - 2) / 8, 8), FALSE)
count_case("eruptions.width", e, equal(min(e), 0.25, trunc((max(e) - min(e)) / 0.25)), TRUE)
count_case("eruptions.list", e, c(2, 2.5, 3, 4, 1e20), FALSE)
count_case("eruptions.grid", e, equal(1, 0.5, trunc(trunc(5 - 1) / 0.5) - 1), FALSE)
# ;Bin=0.2: nb = 5 bins at the order statistics k, 2k, ..., 5k of the sorted values,
# k = trunc(n p).
s <- sort(e)
k <- trunc(length(e) * 0.2)
count_case("eruptions.bin", e, c(s[1], s[pmin((1:5) * k, length(e))]), TRUE)
count_case("precip.default", p, spanning(p, 40), TRUE)
count_case("precip.int10", p, spanning(p, 10), FALSE)
count_case("precip.width", p, equal(min(p), 5, trunc((max(p) - min(p)) / 5)), TRUE)

# Whole numbers: one bin per value from the smallest to the largest.
for (v in c("carb", "gear")) {
  x <- mtcars[[v]]
  t <- table(factor(x, levels = min(x):max(x)))
  put(paste0(v, ".first"), min(x))
  put(paste0(v, ".counts"), as.vector(t))
}

# Box statistics of mpg[1:29] (n = 4k + 1): the median and quartiles are Tukey's hinges;
# the whisker ends median -/+ 1.5 (Q3 - Q1) kept within the data; all scaled to the range.
x <- mtcars$mpg[1:29]
st <- boxplot.stats(x)$stats
q1 <- st[2]; med <- st[3]; q3 <- st[4]
lower <- max(min(x), med - 1.5 * (q3 - q1))
upper <- min(max(x), med + 1.5 * (q3 - q1))
put("box.raw", c(lower, q1, med, mean(x), q3, upper))
put("box.scaled", (c(lower, q1, med, mean(x), q3, upper) - min(x)) / (max(x) - min(x)))

# Normal curve 1 over precip: 201 points from the minimum in steps of 0.005 of the range.
xs <- min(p) + (0:200) * 0.005 * (max(p) - min(p))
put("normal1.x", (xs - min(p)) / (max(p) - min(p)))
put("normal1.y", 1.75 * dnorm((xs - mean(p)) / sd(p)))
writeLines(lines, file.path(out_dir, "histogram_reference.txt"))
