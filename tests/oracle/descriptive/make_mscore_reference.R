# Reference values of MSCORE;Lhs=part;Rhs=one,educ$ on PSID 1976 (AER,
# tests/oracle/limited/psid1976.csv): the maximum score by brute force over a fine grid of
# directions (cos t, sin t), the arc of directions that attain it, the naive score and the
# prediction table at a maximising direction. Writes mscore_reference.txt beside this script.
here <- dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE)))
w <- read.csv(file.path(here, "..", "limited", "psid1976.csv"))
y <- w$part; x <- w$educ; n <- length(y)
ystar <- ifelse(y >= 0.5, 1, -1)  # q = 0.5: weights +1 and -1
out <- file(file.path(here, "mscore_reference.txt"), "w")
put <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n", file = out)

# The score is constant between the angles where some cos t + educ sin t changes sign: a grid
# of 2,000,000 angles over (-pi, pi] finds every arc wider than 3.2e-6.
grid <- seq(-pi, pi, length.out = 2000001)[-1]
S <- numeric(length(grid))
for (e in sort(unique(x))) {
  wsum <- sum(ystar[x == e])
  S <- S + wsum * sign(cos(grid) + e * sin(grid))
}
best <- max(S)
arc <- grid[S == best]
put("max.raw", best / n)
put("max.normalized", 0.5 * (1 + best / n))
put("arc", c(min(arc), max(arc)))
put("arc.contiguous", as.numeric(all(diff(arc) < 2 * (grid[2] - grid[1]))))
# The naive score: the direction (1, 0).
put("naive.raw", abs(sum(ystar * sign(1))) / n)
# The start direction: b_i = sum of ystar sgn(x_i), here (1, 1) / sqrt(2).
put("start.raw", sum(ystar * sign(1 + x)) / n)
mid <- mean(range(arc))
b <- c(cos(mid), sin(mid))
tab <- table(factor(y, 0:1), factor(as.numeric(b[1] + b[2] * x > 0), 0:1))
put("table", as.vector(t(tab)))  # rows y = 0, 1; columns predicted 0, 1
close(out)

# The file opens with the line saying how it was made.
local({f <- "mscore_reference.txt"; h <- c("# made by tests/oracle/descriptive/make_mscore_reference.R with R 4.2.2 (base R)", "# Reference values of MSCORE;Lhs=part;Rhs=one,educ$ on PSID 1976 (AER,"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
