# Reference values for the tools after a choice model on travelmode.csv: the conditional logit
# of Rhs=gcost,wait;Rh2=one fitted by its own likelihood (optim, BFGS, then Newton steps),
# then the mean fitted probabilities (the base shares), the shares with gcost of car times 1.1,
# the shares of air, train and bus alone with wait + 10, the percent correctly predicted and the
# two crosstabs of actual against predicted (probabilities rounded, and the first largest
# probability); then, in scenario_more.txt, ;Describe's means and deviations, the nested
# logit's result variables and shares, the probit's normalised shares and the mixed logit's
# probabilities at the conditional means (see below). Run from this folder:
# Rscript make_scenario_oracle.R (writes scenario_reference.txt and scenario_more.txt; needs
# mvtnorm).
options(digits = 17)
tm <- read.csv("travelmode.csv")
idx <- function(a) seq(a, nrow(tm), by = 4)
Y <- sapply(1:4, function(a) tm$choice[idx(a)])
design <- function(gc_scale = rep(1, 4), wait_add = 0) {
  lapply(1:4, function(a) {
    r <- idx(a)
    cbind(tm$gcost[r] * gc_scale[a], tm$wait[r] + wait_add, as.numeric(a == 1),
          as.numeric(a == 2), as.numeric(a == 3))
  })
}
X <- design()
prob <- function(b, X, alts = 1:4) {
  u <- sapply(X[alts], function(x) x %*% b)
  p <- exp(u - apply(u, 1, max)); p / rowSums(p)
}
f <- function(b) -sum(Y * log(prob(b, X)))
gr <- function(b) {
  p <- prob(b, X)
  -Reduce(`+`, lapply(1:4, function(a) colSums(X[[a]] * (Y[, a] - p[, a]))))
}
b <- optim(rep(0, 5), f, gr, method = "BFGS", control = list(reltol = 1e-14, maxit = 1000))$par
for (it in 1:20) {
  p <- prob(b, X)
  xbar <- Reduce(`+`, lapply(1:4, function(a) X[[a]] * p[, a]))
  H <- Reduce(`+`, lapply(1:4, function(a) {
    d <- X[[a]] - xbar; t(d * p[, a]) %*% d
  }))
  b <- b - solve(H, gr(b))
}
P <- prob(b, X)
base <- colMeans(P)
car <- colMeans(prob(b, design(gc_scale = c(1, 1, 1, 1.1))))
sub_base <- colMeans(prob(b, X, 1:3))
sub_wait <- colMeans(prob(b, design(wait_add = 10), 1:3))
pred <- apply(P, 1, which.max)
act <- apply(Y, 1, which.max)
xp <- matrix(0, 5, 5); xf <- matrix(0, 5, 5)
for (i in seq_len(nrow(P))) {
  y <- c(Y[i, ], sum(Y[i, ])); pn <- c(P[i, ] / sum(P[i, ]), 1)
  ind <- c(as.numeric(1:4 == pred[i]), 1)
  xp <- xp + outer(y, pn); xf <- xf + outer(y, ind)
}
out <- c(sprintf("coefficients %s", paste(format(b, digits = 15), collapse = " ")),
         sprintf("base %s", paste(format(100 * base, digits = 15), collapse = " ")),
         sprintf("car_gcost_1.1 %s", paste(format(100 * car, digits = 15), collapse = " ")),
         sprintf("subset_base %s", paste(format(100 * sub_base, digits = 15), collapse = " ")),
         sprintf("subset_wait_plus_10 %s", paste(format(100 * sub_wait, digits = 15), collapse = " ")),
         sprintf("pctright %s", format(100 * mean(pred == act), digits = 15)),
         sprintf("xtab_prb %s", paste(floor(t(xp) + 0.5), collapse = " ")),
         sprintf("xtab_frq %s", paste(t(xf), collapse = " ")),
         sprintf("prob_first_situation %s", paste(format(P[1, ], digits = 15), collapse = " ")))
writeLines(out, "scenario_reference.txt")

# ---------------------------------------------------------------- further references
# Written to scenario_more.txt as "key v1 v2 ..." lines.
more <- file("scenario_more.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.15g", v), collapse = " ")), more)
reference <- function(file, key) {
  line <- grep(paste0("^", key, " "), readLines(file), value = TRUE)[1]
  as.numeric(strsplit(line, " +")[[1]][-1])
}

# ;Describe for Rhs=gcost,wait;Rh2=one: per alternative the mean and standard deviation of gcost
# and wait over all situations and over the alternative's choosers.
for (a in 1:4) {
  r <- idx(a); ch <- tm$choice[r] == 1
  for (v in c("gcost", "wait")) {
    x <- tm[[v]][r]
    put(sprintf("describe.%d.%s", a, v), c(mean(x), sd(x), mean(x[ch]), sd(x[ch]), sum(ch)))
  }
}

# The conditional logit's shares with gcost of air and train set to 5 ({2}5 compares the data
# with these).
X5 <- X; for (a in 1:2) X5[[a]][, 1] <- 5
put("logit.gcost_air_train_5", 100 * colMeans(prob(b, X5)))

# The nested logit fly(air),ground(train,bus,car), Rhs=one,gcost,wait, at R's estimates of
# make_nested_oracle.R (f0): per row the probability, the probability within the branch, the
# branch's inclusive value (0 for the branch of one alternative), the limb's inclusive value,
# the trunk's (1: one limb) and the utility b'x; the first 10 situations and, over all rows,
# the sums of each times gcost.
th <- reference("nested_reference.txt", "f0.b")
nested <- function(th, X) {
  u <- sapply(X, function(x) x %*% th[1:5])
  ivf <- u[, 1]
  ivg <- log(rowSums(exp(u[, 2:4])))
  top <- log(exp(th[6] * ivf) + exp(th[7] * ivg))
  pb <- cbind(exp(th[6] * ivf - top), exp(th[7] * ivg - top))
  cond <- cbind(1, exp(u[, 2:4] - ivg))
  list(u = u, cond = cond, p = cond * pb[, c(1, 2, 2, 2)],
       ivb = cbind(0, ivg, ivg, ivg), ivl = matrix(top, nrow(u), 4))
}
ns <- nested(th, X)
rowwise <- function(m) as.vector(t(m))  # situation by situation, alternatives in order
for (q in c("p", "cond", "ivb", "ivl", "u")) {
  put(paste0("nested.", q, ".first10"), rowwise(ns[[q]][1:10, ]))
  put(paste0("nested.", q, ".sum_gcost"), sum(rowwise(ns[[q]]) * tm$gcost))
}
put("nested.base", 100 * colMeans(ns$p))
put("nested.car_gcost_1.1", 100 * colMeans(nested(th, design(gc_scale = c(1, 1, 1, 1.1)))$p))

# The probit of make_probit_oracle.R (probit3.csv) at its fixed parameters cs.theta: the exact
# probabilities of every alternative (mvtnorm, Miwa), each situation's divided by their sum;
# the mean shares with the data and with x of a times 1.1.
suppressMessages(library(mvtnorm))
p3 <- read.csv("probit3.csv")
pt <- reference("probit_reference.txt", "cs.theta")
S3 <- outer(pt[4:6], pt[4:6]) * matrix(c(1, pt[7], pt[8], pt[7], 1, pt[9], pt[8], pt[9], 1), 3)
probit_shares <- function(x) {
  n <- nrow(x); V <- pt[1] * x + matrix(c(pt[2], pt[3], 0), n, 3, byrow = TRUE)
  P <- t(sapply(1:n, function(i) sapply(1:3, function(j) {
    others <- setdiff(1:3, j); E <- matrix(0, 2, 3)
    E[1, j] <- E[2, j] <- 1; E[1, others[1]] <- -1; E[2, others[2]] <- -1
    pmvnorm(upper = as.vector(E %*% V[i, ]), sigma = E %*% S3 %*% t(E),
            algorithm = Miwa(steps = 512))
  })))
  100 * colMeans(P / rowSums(P))
}
x3 <- matrix(p3$x, ncol = 3, byrow = TRUE)
put("probit.base", probit_shares(x3))
put("probit.a_x_1.1", probit_shares(x3 * matrix(c(1.1, 1, 1), nrow(x3), 3, byrow = TRUE)))

# The mixed logit panel of make_rplo_oracle.R, model B (x1 normal, x3 uniform, x4 triangular,
# x5 fixed; 6 periods; 100 Halton draws) at R's estimates: each person's conditional means of
# the random parameters (the likelihood-weighted mean over the draws) and the logit
# probabilities at them, for the rows of the first 5 persons, and their sum over all rows.
code <- parse("make_rplo_oracle.R")
simulator <- c("primes", "radical", "tri", "value_of", "setup", "uniforms", "blocks",
               "coefficients", "situation_logp", "unit_logl")
for (e in code)
  if (is.call(e) && identical(e[[1]], as.name("<-")) && is.name(e[[2]]) &&
      as.character(e[[2]]) %in% simulator)
    eval(e)
rp <- read.csv("rplo_panel.csv")
XB <- as.matrix(rp[, c("x1", "x3", "x4", "x5")])
sB <- setup(rp, XB, c("N", "U", "T"), rp$id[seq(1, nrow(rp), by = 3)], 6)
thB <- reference("rplo_reference.txt", "B.estimates")
mB <- unit_logl(sB, thB, moments = TRUE)
beta <- cbind(mB$mean, thB[4])[rp$id, ]
V <- matrix(rowSums(XB * beta), nrow = 3)
P <- exp(V) / matrix(colSums(exp(V)), 3, ncol(V), byrow = TRUE)
put("mixed.prob.first5", as.vector(P)[1:(5 * 6 * 3)])
put("mixed.prob.sum_x1", sum(as.vector(P) * rp$x1))
close(more)

# The file opens with the line saying how it was made.
local({f <- "scenario_more.txt"; h <- c("# made by tests/oracle/discrete/make_scenario_oracle.R with R 4.2.2 (packages mvtnorm)", "# Reference values for the tools after a choice model on travelmode.csv: the conditional logit"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})

# The file opens with the line saying how it was made.
local({f <- "scenario_reference.txt"; h <- c("# made by tests/oracle/discrete/make_scenario_oracle.R with R 4.2.2 (packages mvtnorm)", "# Reference values for the tools after a choice model on travelmode.csv: the conditional logit"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
