# Reference values for MTMD: three nearly proportional vectors (B2 = 2 B1, B3 = -0.5 B1, each
# with noise of 1e-3) of five elements, of which the first four take part (three ;Rhs
# variables). The rank-one least-squares approximation of the 4 x 3 matrix [B1 B2 B3] is the
# leading term of its singular value decomposition, d1 u1 v1'. Writes mtmd_reference.txt.
# Run: Rscript make_mtmd_oracle.R
set.seed(20261213)
b1 <- c(0.8, -1.3, 2.1, 0.45, 9.0)
b2 <- 2 * b1 + c(rnorm(4, sd = 1e-3), 0)
b3 <- -0.5 * b1 + c(rnorm(4, sd = 1e-3), 0)
B <- cbind(b1, b2, b3)[1:4, ]
s <- svd(B)
lead <- s$d[1] * s$u[, 1] %*% t(s$v[, 1])  # 4 x 3
put <- function(key, v) paste(key, paste(formatC(v, digits = 16, format = "g"), collapse = " "))
writeLines(c("# the vectors (five elements each) and the leading svd term by rows (4 x 3)",
             put("b1", b1), put("b2", b2), put("b3", b3), put("lead", t(lead))),
           "mtmd_reference.txt")
