# Reference values of the reports after BIVARIATE PROBIT and INCIDENTAL: the joint frequency
# table with the prediction success counts (;Summary), the decomposition of the recursive
# model's averaged partial effects and the incidental truncation model's effects at the means
# (;Marginal effects).
# Run: Rscript make_bivariate_probit_reports_oracle.R > bivariate_probit_reports_reference.txt
# Reads the data and R's estimates from bivariate_probit_reference.txt
# (make_bivariate_probit_oracle.R): AER HealthInsurance (2,000 rows) and the simulated
# incidental truncation sample.
suppressMessages({ library(pbivnorm); library(numDeriv) })
out <- function(key, v) cat(key, formatC(as.vector(v), digits = 15, format = "g"), "\n")
cat("# made by tests/oracle/choice/make_bivariate_probit_reports_oracle.R with",
    R.version.string, "\n")
here <- dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE)))
ref <- readLines(file.path(here, "bivariate_probit_reference.txt"))
get <- function(key) {
  l <- grep(paste0("^", key, " "), ref, value = TRUE)
  as.numeric(strsplit(trimws(sub(paste0("^", key, " "), "", l)), " +")[[1]])
}
d <- data.frame(health = get("hi.health"), insurance = get("hi.insurance"), age = get("hi.age"),
                female = get("hi.female"), married = get("hi.married"),
                degree = get("hi.degree"))
one <- rep(1, nrow(d))
P2 <- function(x, y, r) pbivnorm(x, y, rep(r, length(x)))

# ---- ;Summary: the cells (0,0), (0,1), (1,0), (1,1); the predicted cell is the first of
# largest probability.
freq <- function(key, b, X1, X2, y1, y2) {
  K1 <- ncol(X1); K2 <- ncol(X2); rho <- b[length(b)]
  z1 <- drop(X1 %*% b[1:K1]); z2 <- drop(X2 %*% b[K1 + 1:K2])
  p11 <- P2(z1, z2, rho); p10 <- pnorm(z1) - p11; p01 <- pnorm(z2) - p11
  p00 <- 1 - p01 - p10 - p11
  best <- max.col(cbind(p00, p01, p10, p11), ties.method = "first")
  pi <- (best - 1) %/% 2; pj <- (best - 1) %% 2
  obs <- table(factor(y1, 0:1), factor(y2, 0:1))
  fit <- table(factor(pi, 0:1), factor(pj, 0:1))
  out(paste0(key, ".observed"), t(obs))   # by rows: (0,0), (0,1), (1,0), (1,1)
  out(paste0(key, ".fitted"), t(fit))
  m1 <- pi == y1; m2 <- pj == y2
  out(paste0(key, ".neither"), sum(!m1 & !m2))
  out(paste0(key, ".only1"), c(sum(m1 & !m2 & y1 == 0), sum(m1 & !m2 & y1 == 1)))
  out(paste0(key, ".only2"), c(sum(!m1 & m2 & y2 == 0), sum(!m1 & m2 & y2 == 1)))
  # (0,0), (1,0), (0,1), (1,1)
  out(paste0(key, ".both"), c(sum(m1 & m2 & y1 == 0 & y2 == 0), sum(m1 & m2 & y1 == 1 & y2 == 0),
                              sum(m1 & m2 & y1 == 0 & y2 == 1), sum(m1 & m2 & y1 == 1 & y2 == 1)))
}
Xa <- with(d, cbind(one, age, female, married, degree))
freq("freq.general", get("hi.general.b"), Xa, Xa, d$health, d$insurance)
# (HealthInsurance predicts the cell (1,1) for every row; 600 simulated rows fill every cell:
# y1 = 1[0.2 + x1 + e1 > 0], y2 = 1[-0.3 + 0.8 x2 + e2 > 0], corr(e1, e2) = 0.5, fitted here.)
set.seed(92)
ns <- 600
sx1 <- round(rnorm(ns), 4); sx2 <- round(rnorm(ns), 4)
e1 <- rnorm(ns); e2 <- 0.5 * e1 + sqrt(0.75) * rnorm(ns)
sy1 <- as.numeric(0.2 + sx1 + e1 > 0); sy2 <- as.numeric(-0.3 + 0.8 * sx2 + e2 > 0)
out("sim.y1", sy1); out("sim.y2", sy2); out("sim.x1", sx1); out("sim.x2", sx2)
sll <- function(p) {
  q1 <- 2 * sy1 - 1; q2 <- 2 * sy2 - 1
  -sum(log(pbivnorm(q1 * (p[1] + p[2] * sx1), q2 * (p[3] + p[4] * sx2), q1 * q2 * tanh(p[5]))))
}
sp <- optim(c(0, 0, 0, 0, 0), sll, method = "BFGS", control = list(reltol = 1e-15))$par
for (it in 1:6) sp <- sp - solve(hessian(sll, sp), grad(sll, sp))
sb <- c(sp[1:4], tanh(sp[5]))
out("sim.b", sb)
freq("freq.sim", sb, cbind(1, sx1), cbind(1, sx2), sy1, sy2)
# ;Selection (insurance seen where health = 1): the selected rows only.
s <- d$health == 1
Xs <- with(d, cbind(one, age, female, degree))
freq("freq.selection", get("hi.selection.b"), Xs[s, ], Xs[s, ], d$insurance[s], d$health[s])
out("freq.selection.used", sum(s))

# ---- the recursive model: insurance (y1) on one, age, married, degree; health (y2) on one,
# age, female, insurance. E[y2] = Phi2(a, c + gamma, rho) + Phi2(-a, c, -rho); derivatives
# for age, first differences for the 0/1 variables, averaged over the rows.
b <- get("hi.recursive.b")
X1 <- with(d, cbind(one, age, married, degree)); X2 <- with(d, cbind(one, age, female))
b1 <- b[1:4]; b2 <- b[5:7]; gam <- b[8]; rho <- b[9]
Ey <- function(X1, X2) {
  a <- drop(X1 %*% b1); c <- drop(X2 %*% b2)
  P2(a, c + gam, rho) + P2(-a, c, -rho)
}
a <- drop(X1 %*% b1); c <- drop(X2 %*% b2)
D1 <- function(x, y, r) dnorm(x) * pnorm((y - r * x) / sqrt(1 - r^2))
D2 <- function(x, y, r) dnorm(y) * pnorm((x - r * y) / sqrt(1 - r^2))
set_to <- function(X, col, v) { X[, col] <- v; X }
age_direct <- mean((D2(a, c + gam, rho) + D2(-a, c, -rho)) * b2[2])
age_indirect <- mean((D1(a, c + gam, rho) - D1(-a, c, -rho)) * b1[2])
female <- mean(Ey(X1, set_to(X2, 3, 1)) - Ey(X1, set_to(X2, 3, 0)))
married <- mean(Ey(set_to(X1, 3, 1), X2) - Ey(set_to(X1, 3, 0), X2))
degree <- mean(Ey(set_to(X1, 4, 1), X2) - Ey(set_to(X1, 4, 0), X2))
out("rec.age", c(age_direct, age_indirect, age_direct + age_indirect))
out("rec.female", female)
out("rec.married", married)
out("rec.degree", degree)

# ---- INCIDENTAL: E[y|x,z=1] = x'b + rho sigma lambda(w'g) at the means; the effects of x1 (in
# both lists): direct b, indirect rho sigma delta g, delta = -lambda (lambda + z); their
# covariance from numDeriv's Jacobian of the effects in the parameters, with R's covariance.
y <- get("inc.y"); x1 <- get("inc.x1"); x2 <- get("inc.x2")
p <- get("inc.b"); V <- matrix(get("inc.varb"), 7, 7)
wbar <- c(1, mean(x1), mean(x2))
effects <- function(p) {
  g <- p[3:5]; s <- p[6]; r <- p[7]
  z <- sum(wbar * g); lam <- dnorm(z) / pnorm(z); del <- -lam * (lam + z)
  ind <- r * s * del * g
  c(p[1:2], ind, p[2] + ind[2])   # one, x1 | one, x1, x2 | x1 total
}
M <- effects(p)
J <- jacobian(effects, p)
VM <- J %*% V %*% t(J)
out("inc.effects", M)
out("inc.effects.se", sqrt(diag(VM)))

# ---- the script test tests/scripts/bivariate_reports.tbk: the recursive model on
# tests/scripts/bivariate_treatment.csv (d on one, x1, x2; y on one, x1, d) at R's estimates
# (make_bivariate_treatment_script.R), its decomposition and its frequency table.
bt <- read.csv(file.path(here, "../../scripts/bivariate_treatment.csv"))
rb <- c(0.23322348, 0.36489345, 0.79195310, -0.28601559, 0.41433011, 0.66668245, 0.35467290)
a <- rb[1] + rb[2] * bt$x1 + rb[3] * bt$x2
c <- rb[4] + rb[5] * bt$x1
gm <- rb[6]; r <- rb[7]
dx1 <- mean((D2(a, c + gm, r) + D2(-a, c, -r)) * rb[5])
ix1 <- mean((D1(a, c + gm, r) - D1(-a, c, -r)) * rb[2])
ix2 <- mean((D1(a, c + gm, r) - D1(-a, c, -r)) * rb[3])
out("script.rec.x1", c(dx1, ix1, dx1 + ix1))
out("script.rec.x2", ix2)
freq("script.freq", c(rb[1:3], rb[4:6], r), cbind(1, bt$x1, bt$x2), cbind(1, bt$x1, bt$d),
     bt$d, bt$y)
# INCIDENTAL on the 800 rows of incidental_simulated.csv (y on one, x1; selection on one, x1,
# x2), fitted here, and its effects at the means with their delta-method errors.
si <- read.csv(file.path(here, "incidental_simulated.csv"))
SX <- cbind(1, si$x1); SZ <- cbind(1, si$x1, si$x2)
sll <- function(par) {
  s <- par[6]; r <- par[7]
  e <- si$y - drop(SX %*% par[1:2]); z <- drop(SZ %*% par[3:5])
  dd <- (z + r / s * e) / sqrt(1 - r^2)
  -log(s) - 0.5 * log(2 * pi) - e^2 / (2 * s^2) + pnorm(dd, log.p = TRUE) - pnorm(z, log.p = TRUE)
}
fs <- function(p) -sum(sll(p))
sp <- optim(c(1, 0.4, 0, 0.5, 1, 1, 0.3), fs, method = "BFGS",
            control = list(maxit = 5000, reltol = 1e-15))$par
for (it in 1:8) sp <- sp - solve(hessian(fs, sp), grad(fs, sp))
SV <- solve(crossprod(jacobian(sll, sp)))
wbar <- c(1, mean(si$x1), mean(si$x2))
SM <- effects(sp)
SJ <- jacobian(effects, sp)
out("script.inc.b", sp)
out("script.inc.logl", sum(sll(sp)))
out("script.inc.effects", SM)
out("script.inc.effects.se", sqrt(diag(SJ %*% SV %*% t(SJ))))

# ---- the conditional-mean effects of E[y1|y2=1] = Phi2(a*, c*; rho) / Phi(c*), a* = x1'b1 /
# exp(g1'z1), c* = x2'b2 / exp(g2'z2), at the means: the general model on HealthInsurance
# (both equations on one, age, female, married, degree) and the same with ;Hf1=female. Each
# variable's direct (x1, h1) and indirect (x2, h2) effects and their total, their standard
# errors from numDeriv's Jacobian with R's covariance; the 0/1 variables' first differences
# E(d = 1) - E(d = 0) (every place of the variable) with the delta method.
cme <- function(key, b, V, K1, K2, H1, vars) {
  m <- colMeans(d[, vars[vars != "one"], drop = FALSE])
  mean_of <- function(v) if (v == "one") 1 else m[[v]]
  pos <- sapply(vars, mean_of)
  Ef <- function(b, x) {
    a <- sum(b[1:K1] * x[1:K1]); c <- sum(b[K1 + 1:K2] * x[K1 + 1:K2])
    s1 <- if (H1 > 0) exp(sum(b[K1 + K2 + 1:H1] * x[K1 + K2 + 1:H1])) else 1
    r <- b[length(b)]
    pbivnorm(a / s1, c, r) / pnorm(c)
  }
  # The table rows (distinct variables, not ONE) and their total, direct and indirect
  # effects: the derivative of E in each of the variable's places, by the equation it enters.
  rows <- unique(vars[vars != "one"])
  parts <- function(b) {
    g <- grad(function(x) Ef(b, x), pos)
    dir <- sapply(rows, function(v) sum(g[which(vars == v & (seq_along(vars) <= K1 |
                                                               seq_along(vars) > K1 + K2))]))
    ind <- sapply(rows, function(v) sum(g[which(vars == v & seq_along(vars) > K1 &
                                                  seq_along(vars) <= K1 + K2)]))
    c(dir + ind, dir, ind)
  }
  e <- parts(b)
  J <- jacobian(parts, b)
  out(paste0(key, ".rows"), length(rows))
  out(paste0(key, ".E"), Ef(b, pos))
  out(paste0(key, ".P"), Ef(b, pos) * pnorm(sum(b[K1 + 1:K2] * pos[K1 + 1:K2])))
  out(paste0(key, ".effects"), e)   # totals, then direct, then indirect
  out(paste0(key, ".se"), sqrt(diag(J %*% V %*% t(J))))
  dums <- c("female", "married", "degree")
  first <- function(b) sapply(dums, function(v) {
    x1 <- pos; x1[vars == v] <- 1; x0 <- pos; x0[vars == v] <- 0
    Ef(b, x1) - Ef(b, x0)
  })
  Jd <- jacobian(first, b)
  out(paste0(key, ".dummy"), first(b))
  out(paste0(key, ".dummy.se"), sqrt(diag(Jd %*% V %*% t(Jd))))
}
gv <- c("one", "age", "female", "married", "degree")
cme("cme.general", get("hi.general.b"), matrix(get("hi.general.varb"), 11, 11), 5, 5, 0,
    c(gv, gv))
cme("cme.het", get("hi.het.b"), matrix(get("hi.het.varb"), 12, 12), 5, 5, 1,
    c(gv, gv, "female"))
