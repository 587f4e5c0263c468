# Reference values of the Malmquist productivity indices (FRONTIER;DEA;Pds=T), written by this
# script into malmquist_reference.txt with the fixture dea_rice_panel.csv: plm's RiceFarms, all
# 1,026 rows (171 farms observed in 6 consecutive periods), output goutput, inputs size,
# totlabor, seed, urea.
# For every farm o and pair (t, t+1), E(a, b) = 1/phi of the constant-returns program
#   max phi  s.t.  sum_j l_j x_kj <= x_k,o(t+b-1),  sum_j l_j y_j >= phi y_o(t+b-1),  l >= 0
# over the farms' observations j of period t+a-1, solved exactly by lpSolve::lp on the data as
# they are. Then M = sqrt(E12 E22 / (E11 E21)), GM the geometric mean of a farm's positive
# indices (1 when none), and the summaries Q, P, X, C, V over the farms.
# Run: Rscript tests/oracle/limited/make_malmquist_oracle.R (from the repository root).
suppressMessages({library(plm); library(lpSolve)})
out_dir <- "tests/oracle/limited"
data("RiceFarms", package = "plm")
panel <- RiceFarms[, c("id", "goutput", "size", "totlabor", "seed", "urea")]
panel[] <- lapply(panel, function(v) signif(as.numeric(as.character(v)), 8))
rownames(panel) <- NULL
write.csv(panel, file.path(out_dir, "dea_rice_panel.csv"), row.names = FALSE)

T <- 6; NF <- nrow(panel) / T
X <- as.matrix(panel[, c("size", "totlabor", "seed", "urea")])
Y <- as.matrix(panel[, "goutput", drop = FALSE])
p <- ncol(X); q <- ncol(Y)
rows_of <- function(t) (seq_len(NF) - 1) * T + t

distance <- function(tech, point) {
  Xa <- X[rows_of(tech), , drop = FALSE]; Ya <- Y[rows_of(tech), , drop = FALSE]
  A <- rbind(cbind(t(Xa), 0), cbind(t(Ya), -Y[point, ]))
  sol <- lp("max", c(rep(0, NF), 1), A, c(rep("<=", p), rep(">=", q)), c(X[point, ], rep(0, q)))
  if (sol$status != 0 || sol$objval <= 0) return(NA)
  1 / sol$objval
}

E <- array(NA, c(NF, T - 1, 2, 2))
M <- matrix(0, NF, T - 1)
for (o in seq_len(NF)) for (t in seq_len(T - 1)) {
  for (a in 1:2) for (b in 1:2) E[o, t, a, b] <- distance(t + a - 1, (o - 1) * T + t + b - 1)
  e <- E[o, t, , ]
  if (all(!is.na(e))) M[o, t] <- sqrt(e[1, 2] * e[2, 2] / (e[1, 1] * e[2, 1]))
}
GM <- apply(M, 1, function(m) if (any(m > 0)) exp(mean(log(m[m > 0]))) else 1)
K <- t(apply(M, 1, function(m) cumprod(c(1, m))))
Q <- c(colMeans(M), mean(GM))
P <- c(apply(M, 2, function(m) if (any(m > 0)) exp(-mean(log(m[m > 0]))) else 0),
       exp(-mean(log(GM))))
X100 <- (1 - P) * 100
C <- colMeans(K)
V <- cumprod(c(1, Q[1:(T - 1)]))

fmt <- function(v) paste(sprintf("%.12g", v), collapse = " ")
lines <- c("# make_malmquist_oracle.R: lpSolve distances, farm-major, pairs inner",
           paste("E11", fmt(t(E[, , 1, 1]))), paste("E12", fmt(t(E[, , 1, 2]))),
           paste("E21", fmt(t(E[, , 2, 1]))), paste("E22", fmt(t(E[, , 2, 2]))),
           paste("M", fmt(t(M))), paste("GM", fmt(GM)), paste("Q", fmt(Q)), paste("P", fmt(P)),
           paste("X", fmt(X100)), paste("C", fmt(C)), paste("V", fmt(V)))
writeLines(lines, file.path(out_dir, "malmquist_reference.txt"))
