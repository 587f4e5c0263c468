# The data of the likelihood jobs of bench/run_all.sh, in base R with a fixed seed:
#   bvp.csv    ROWS rows: y1, y2 of a bivariate probit with rho 0.5 on z1..z3;
#   panel.csv  10,000 groups of 5 periods: id, x1, x2, a count yc (Poisson with a group effect)
#              and a binary yb (probit with a normal group effect);
#   arma.csv   100,000 observations of y(t) = 1 + 0.5 y(t-1) + 0.2 y(t-2) + e(t) + 0.4 e(t-1);
#   kernel.csv 50,000 values of a two-component normal mixture (KERNEL's largest sample);
#   heckman.csv 100,000 rows: a probit selection sel on one, z1, z2 and y = 1 + 0.5 z1 + e seen
#              where sel = 1 (0 elsewhere), the two disturbances correlated 0.5, sigma 1;
#   frontier.csv 100,000 rows: y = 1 + 0.5 x1 + 0.3 x2 + v - u, v normal (sd 0.3), u half-normal
#              (scale 0.5);
#   nested.csv 20,000 choice situations of six alternatives (120,000 rows): choice and eight
#              generic attributes x1..x8, made by the arithmetic of bench/nested_voskar_bench.R
#              (Weyl sequences, Box-Muller normals, Gumbel errors);
#   mixed.csv, mixed5.csv  1,000 and 5,000 persons, each 5 situations of three alternatives:
#              choice and x1..x3, whose coefficients are normal across persons (means 1, -1,
#              0.5, standard deviations 0.5); the first 1,000 persons of mixed5.csv are those
#              of mixed.csv.
# Usage: Rscript make_data.R DIR [ROWS]
args <- commandArgs(TRUE)
dir <- args[1]
rows <- if (length(args) > 1) as.integer(args[2]) else 1000000L
set.seed(175)
z1 <- rnorm(rows); z2 <- rnorm(rows); z3 <- rnorm(rows)
e1 <- rnorm(rows); e2 <- 0.5 * e1 + sqrt(0.75) * rnorm(rows)
y1 <- as.numeric(0.2 + z1 + z2 + e1 > 0)
y2 <- as.numeric(-0.1 + z1 - z3 + e2 > 0)
write.csv(data.frame(y1, y2, z1 = round(z1, 6), z2 = round(z2, 6), z3 = round(z3, 6)),
          file.path(dir, "bvp.csv"), row.names = FALSE)
G <- 10000L; T <- 5L; n <- G * T
id <- rep(seq_len(G), each = T)
x1 <- round(rnorm(n), 6); x2 <- round(rnorm(n), 6)
a <- rep(rnorm(G, sd = 0.5), each = T)
yc <- rpois(n, exp(0.3 * x1 - 0.2 * x2 + a))
yb <- as.numeric(0.2 + 0.5 * x1 - 0.4 * x2 + a + rnorm(n) > 0)
write.csv(data.frame(id, x1, x2, yc, yb), file.path(dir, "panel.csv"), row.names = FALSE)
y <- round(as.numeric(arima.sim(list(ar = c(0.5, 0.2), ma = 0.4), n = 100000)) + 1 / 0.3, 6)
write.csv(data.frame(y), file.path(dir, "arma.csv"), row.names = FALSE)
# KERNEL takes at most 50,000 observations in one command.
k <- round(ifelse(runif(50000) < 0.3, rnorm(50000, -1.5, 0.5), rnorm(50000, 1, 1)), 6)
write.csv(data.frame(k), file.path(dir, "kernel.csv"), row.names = FALSE)
n <- 100000L
z1 <- rnorm(n); z2 <- rnorm(n)
u <- rnorm(n); e <- 0.5 * u + sqrt(0.75) * rnorm(n)
sel <- as.numeric(0.3 + 0.8 * z1 + 0.6 * z2 + u > 0)
y <- ifelse(sel > 0, round(1 + 0.5 * z1 + e, 6), 0)
write.csv(data.frame(sel, y, z1 = round(z1, 6), z2 = round(z2, 6)),
          file.path(dir, "heckman.csv"), row.names = FALSE)
x1 <- round(rnorm(n), 6); x2 <- round(rnorm(n), 6)
y <- round(1 + 0.5 * x1 + 0.3 * x2 + rnorm(n, sd = 0.3) - abs(rnorm(n, sd = 0.5)), 6)
write.csv(data.frame(y, x1, x2), file.path(dir, "frontier.csv"), row.names = FALSE)
Sn <- 20000; Jn <- 6; Kn <- 8
weyl <- function(k, a) (k * a) %% 1
weyl_normal <- function(k, a, b) sqrt(-2 * log(1 - weyl(k, a))) * cos(2 * pi * weyl(k, b))
r <- seq_len(Sn * Jn)
X <- sapply(1:Kn, function(k) weyl_normal(r + (k - 1) * Sn * Jn, sqrt(2), sqrt(3)))
e <- -log(-log(pmin(pmax(weyl(r, sqrt(7)), 1e-12), 1 - 1e-12)))
v <- matrix(as.vector(X %*% c(0.5, -0.5, 1.0, -1.0, 0.25, -0.25, 0.75, -0.75)) + e, ncol = Jn,
            byrow = TRUE)
best_j <- max.col(v, ties.method = "first")
choice <- as.numeric(rep(seq_len(Jn), Sn) == rep(best_j, each = Jn))
X <- round(X, 6)
colnames(X) <- paste0("x", 1:Kn)
write.csv(data.frame(choice, X), file.path(dir, "nested.csv"), row.names = FALSE)
mixed <- function(P, file) {
  set.seed(1751)
  Tm <- 5; Jm <- 3; Km <- 3
  n <- 5000 * Tm * Jm
  X <- matrix(round(rnorm(n * Km), 6), ncol = Km)
  B <- sapply(c(1, -1, 0.5), function(m) m + 0.5 * rnorm(5000))
  e <- -log(-log(runif(n)))
  keep <- seq_len(P * Tm * Jm)
  person <- (keep - 1) %/% (Tm * Jm) + 1
  U <- rowSums(X[keep, ] * B[person, ]) + e[keep]
  v <- matrix(U, ncol = Jm, byrow = TRUE)
  best_j <- max.col(v, ties.method = "first")
  choice <- as.numeric(rep(seq_len(Jm), P * Tm) == rep(best_j, each = Jm))
  write.csv(data.frame(choice, x1 = X[keep, 1], x2 = X[keep, 2], x3 = X[keep, 3]),
            file.path(dir, file), row.names = FALSE)
}
mixed(1000, "mixed.csv")
mixed(5000, "mixed5.csv")
