# Reference values for the numerics kernel tests (tests/numerics/*_test.cpp).
# Run from this folder: Rscript make_numerics_oracle.R
# Writes:
#   mtcars.csv                   R's mtcars data set (write.csv, row names as first column)
#   mtcars_crossprod.txt         crossprod(cbind(one, wt, hp)): the packed lower triangle
#   packed_inverse.txt           a 4 x 4 positive definite matrix (packed), solve() of it
#                                (packed) and log(det()), in that order
#   mrg32k3a_stream.txt          the L'Ecuyer-CMRG state used and 1,100 runif draws from it
# Every number is written with 17 significant digits.
options(digits = 17)
fmt <- function(x) formatC(x, digits = 17, format = "g")
packed <- function(m) unlist(lapply(seq_len(nrow(m)), function(i) m[i, 1:i]))

write.csv(mtcars, "mtcars.csv")
d <- read.csv("mtcars.csv")
X <- cbind(one = 1, wt = d$wt, hp = d$hp)
writeLines(fmt(packed(crossprod(X))), "mtcars_crossprod.txt")

A <- matrix(c(4.0, 1.2, -0.5, 0.3,
              1.2, 3.0, 0.7, -0.2,
              -0.5, 0.7, 2.5, 0.9,
              0.3, -0.2, 0.9, 1.8), 4, 4)
writeLines(c(fmt(packed(A)), fmt(packed(solve(A))),
             fmt(as.numeric(determinant(A, logarithm = TRUE)$modulus))),
           "packed_inverse.txt")

# The state SetRandomSeed(12345) loads before its 100 warm-up draws:
# s10 = (12345 * 16807) mod 2147483647, the other five words their fixed values.
RNGkind("L'Ecuyer-CMRG")
state <- c((12345 * 16807) %% 2147483647, 4231773, 1975, 137228743, 98426597, 142859843)
.Random.seed <- c(.Random.seed[1], as.integer(state))
u <- runif(1100)
writeLines(c(fmt(state), fmt(u)), "mrg32k3a_stream.txt")
cat(R.version.string, "\n")
